// WinKit: see the header.
#include "Products/Kv/Windows/Kit/WinKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/UiCtl/UiIcon.h"

// Link-time doubles for the item, icon, tooltip, archive, skill, avatar and graphics functions the
// windows call. A case scripts the state behind WinKit(), the window code calls these functions
// under their ordinary names, and they answer from that state's maps while noting calls in calls
// or grCalls for the case to check. Graphics objects are made by plainer create functions, so the
// handles are real though their contents are not. Dynasets are tracked in a separate map, keyed by
// handle, that a reset of the state does not clear.
WinKitState& WinKit()
{
    static WinKitState state;
    return state;
}

// Assigns over the one static object, so references to the state itself stay good, but pointers
// into its maps, such as a scripted record returned by ConstGetSkill, do not survive.
void WinKitReset() { WinKit() = WinKitState(); }

namespace {
HGrTexture IconTexture(const std::string& call)
{
    // All icons share one colour, so cases tell them apart by this text. The texture is built with
    // the Ex function because GrBuildSolidTexture below would add an entry to grCalls.
    WinKit().calls.push_back(call);
    const uint32_t colour = 0xFF00FF00;
    return GrBuildSolidTextureEx(&colour, 0);
}
uint32_t TipProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
} // namespace

bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    // An unscripted item returns false and leaves *out as the caller had it.
    const auto it = WinKit().items.find(item);
    if (it == WinKit().items.end()) return false;
    *out = ItCliItemModel{it->second.modelFile, it->second.type, it->second.modelFlags};
    out->itemFlags = it->second.flagWord;
    out->value = it->second.value;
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
uint32_t GmTipAcctPvpItemProc(const FrMsgRecord* r, uintptr_t a, void* o) { return TipProc(r, a, o); }

uint32_t CompositeGetItemGeometry(uint32_t modelFileId)
{
    // Recorded before the lookup, so a request for a model without geometry, which answers 0,
    // still shows up.
    WinKit().calls.push_back("CompositeGetItemGeometry " + std::to_string(modelFileId));
    const auto it = WinKit().compositeGeometry.find(modelFileId);
    return it == WinKit().compositeGeometry.end() ? 0 : it->second;
}

bool ArchiveStreamExists(HArchive, uint32_t id, uint32_t stream)
{
    // Only stream 0 can exist, and the archive handle is ignored. The answer comes from
    // storedFiles alone, so a file written by WinKitStoreFile must also be listed there to be
    // reported.
    return stream == 0 && WinKit().storedFiles.count(id) != 0;
}

// The skill icon's neighbours ---------------------------------------------------------------------

const ConstSkillRecord* ConstGetSkill(uint32_t skill)
{
    // Records for skills a case did not script, made on demand: skill 7 gets id 7 and icon 500007.
    // Map nodes do not move, so pointers returned earlier survive later insertions.
    static std::map<uint32_t, ConstSkillRecord> plain;
    const auto it = WinKit().skills.find(skill);
    if (it != WinKit().skills.end()) return &it->second;
    ConstSkillRecord& record = plain[skill];
    // Clears raw bytes, which relies on the record being plain data. Fields not set below read as
    // 0.
    std::memset(&record, 0, sizeof record);
    record.id = skill;
    record.icon = 500000 + skill;
    return &record;
}

uint32_t UiGetSkillImageId(uint32_t skill) { return ConstGetSkill(skill)->icon; }
uint32_t CharCliGetPlayerAgentId() { return WinKit().playerAgent; }
uint32_t AvSelectGetCurrent() { return WinKit().selectedAgent; }
bool AvExists(uint32_t agent) { return WinKit().avatars.count(agent) != 0; }
// at() throws for an agent without an avatar, as in the two getters below, so callers have to
// check AvExists first.
uint32_t AvGetCharAllegiance(uint32_t agent) { return WinKit().avatars.at(agent).allegiance; }
uint32_t AvGetCharStatusByte(uint32_t agent) { return WinKit().avatars.at(agent).mark; }
uint32_t AvGetCharFlags(uint32_t agent) { return WinKit().avatars.at(agent).flags; }

uint32_t GmItemGetAgentInventory(uint32_t agent)
{
    const auto it = WinKit().inventories.find(agent);
    return it == WinKit().inventories.end() ? 0 : it->second;
}

uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable)
{
    // An exact key and slot entry wins, even one holding item 0, which lets a case script an empty
    // slot or an unusable item. Otherwise equipped serves slot 0 only: with equipped[5] = 900,
    // slot 0 gives 900 and usable 1, slot 1 gives 0 and 0.
    if (const auto at = WinKit().equippedAt.find({key, slot}); at != WinKit().equippedAt.end()) {
        if (usable != nullptr) *usable = at->second.second;
        return at->second.first;
    }
    const auto it = WinKit().equipped.find(key);
    const uint32_t item = slot == 0 && it != WinKit().equipped.end() ? it->second : 0;
    if (usable != nullptr) *usable = item != 0 ? 1 : 0;
    return item;
}

// Engine doubles: the objects are the graphics fake's, the calls recorded here.

HGrMaterial GrMaterialCreateFromData(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t, const uint32_t*, uint32_t flags)
{
    // One op and one flags word per texture. The material data passed in has no effect on the
    // material built here.
    std::vector<uint32_t> ops(textureCount, 7), layerFlags(textureCount, 0);
    HGrMaterial material =
        GrMaterialCreate(textureCount, textures, ops.data(), layerFlags.data(), nullptr, nullptr, flags, 0);
    WinKitGrCall call{"GrMaterialCreateFromData", {byteCount, textureCount, flags}, {}};
    // Byte 4 becomes the fourth recorded word. With null or fewer than 8 bytes the entry keeps
    // just its three words.
    if (bytes != nullptr && byteCount >= 8) call.words.push_back(static_cast<const uint8_t*>(bytes)[4]);
    WinKit().grCalls.push_back(call);
    return material;
}

HGrModel GrModelClone(HGrModel model)
{
    WinKit().grCalls.push_back({"GrModelClone", {}, {}});
    // The clone is a duplicated handle, not a second model built from the first.
    return HandleDuplicate(model);
}

HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t paletteCount, const uint32_t*, uint32_t,
                           const uint32_t*, uint32_t)
{
    // Words per vertex: position, the matrix-index word (bit 1), two per uv
    // set (bits 8-15). The words are kept as floats (an index word as its bits).
    const uint32_t sets = uint32_t(__builtin_popcount((uint32_t(format) >> 8) & 0xFF));
    // Counted in 32-bit words: format 0x302 has the index bit and two uv sets, so 3 + 1 + 4 = 8.
    // Other format bits add nothing, so callers must use only these components.
    const uint32_t stride = 3 + ((uint32_t(format) & 0x2) != 0 ? 1 : 0) + 2 * sets;
    WinKitGrCall call{"GrGeosetCreateEx", {uint32_t(format), vertexCount, indexCount, paletteCount}, {}};
    const auto* const v = static_cast<const float*>(vertices);
    call.values.assign(v, v + vertexCount * stride);
    // Indices follow the four header words, so the first one is words[4].
    for (uint32_t i = 0; i < indexCount; ++i) call.words.push_back(indices[i]);
    WinKit().grCalls.push_back(call);
    // The geoset returned is empty; the geometry can be checked only through the recorded call.
    return GrGeosetCreate(0, 0x101, nullptr, 0, nullptr, 0);
}

void GrTransRotate(uint32_t s, const Vec3& axis, float angle)
{
    WinKit().grCalls.push_back({"GrTransRotate", {s}, {axis.x, axis.y, axis.z, angle}});
}

HGrTexture GrBuildSolidTexture(const uint32_t* colour)
{
    WinKit().grCalls.push_back({"GrBuildSolidTexture", {*colour}, {}});
    return GrBuildSolidTextureEx(colour, 0);
}

namespace {
std::map<HGrDynaset, WinKitDynaset>& KitDynasets()
{
    static std::map<HGrDynaset, WinKitDynaset> sets;
    return sets;
}
} // namespace

// An unknown handle gets a default entry through operator[], so it reads as a dynaset never
// written.
const WinKitDynaset& WinKitDynasetOf(HGrDynaset dynaset) { return KitDynasets()[dynaset]; }

HGrDynaset GrDynasetCreate(GrFvf format, uint32_t)
{
    // An empty geoset is created just to obtain a handle. The entry is reset below in case a
    // released handle value comes round again.
    const HGrDynaset handle = GrGeosetCreate(0, 0x101, nullptr, 0, nullptr, 0);
    KitDynasets()[handle] = WinKitDynaset{};
    KitDynasets()[handle].format = format;
    return handle;
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count)
{
    // Room for the largest vertex the kit's users write (32 bytes).
    // As the engine: a set locked twice without an unlock is an assertion,
    // and no vertices give no memory.
    WinKitDynaset& set = KitDynasets()[dynaset];
    EXPECT_FALSE(set.open) << "the vertices were locked again without an unlock";
    // Set even for a count of 0, so a lock that returned null still needs its unlock.
    set.open = true;
    // A count of 10 gives 320 zeroed bytes. Earlier contents are dropped, and the pointer returned
    // holds until the next lock.
    set.bytes.assign(size_t(count) * 32, 0);
    set.vertexCount = count;
    return count != 0 ? set.bytes.data() : nullptr;
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3* minimum, const Vec3* maximum)
{
    WinKitDynaset& set = KitDynasets()[dynaset];
    EXPECT_TRUE(set.open) << "the vertices were unlocked without a lock";
    set.open = false;
    EXPECT_TRUE(minimum != nullptr && maximum != nullptr) << "the bounds are required";
    // A missing bound fails the expectation above but does not stop the test, so the previous
    // value is kept.
    if (minimum != nullptr) set.minimum = *minimum;
    if (maximum != nullptr) set.maximum = *maximum;
    ++set.writes;
}

void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices)
{
    WinKitDynaset& set = KitDynasets()[dynaset];
    // Replaces the whole index list with a copy; no lock is needed.
    set.indices.assign(indices, indices + count);
}

// The texture adjustment the front end's stat bars make of their tinted
// pictures at class start-up (the thin bar of the skill icon's timer strip
// links that unit; the fake's textures are not the engine's).
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value)
{
    // Goes to the graphics fake's own record, not to grCalls, with the texture given by its id.
    GrFakeRecord("GrTextureAdjust", {GrFakeIdOf(texture)}, {brightness, contrast, hue, saturation, value});
}

// The top level dropped from a loaded picture (the cape designer's emblems).
void GrTextureRemoveLevel(HGrTexture texture, uint32_t markChanged)
{
    GrFakeRecord("GrTextureRemoveLevel", {GrFakeIdOf(texture), markChanged}, {});
}
