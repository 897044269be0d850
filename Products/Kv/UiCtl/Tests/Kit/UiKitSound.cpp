// The kit's fakes of the sound module's option calls, the guild's cape, the
// composite dye and the remaining session and map queries (UiKit.h).
#include <algorithm>
#include <cstring>
#include <string>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

// Keeps the sound options, the guild data, a territory and a server address in one shared object
// and serves the remaining engine, guild, session and map calls from it. Tests change it through
// the UiKit accessors or through the fake setters, which record the call and then store the value
// for the matching getter. UiKitExtrasReset restores the defaults, and the fixture calls it in
// TearDown.
struct Extra {
    UiKitSoundState sound;
    UiKitGuildState guild;
    int32_t sessionTerritory = -1;
    uint8_t server[24] = {};
};

Extra& X()
{
    static Extra x;
    return x;
}

void Record(const char* fn, std::vector<std::string> args) { UiKitSessionCalls().push_back({fn, std::move(args)}); }

} // namespace

UiKitSoundState& UiKitSound() { return X().sound; }
UiKitGuildState& UiKitGuild() { return X().guild; }
void UiKitExtrasReset() { X() = Extra{}; }
void UiKitSetSessionTerritory(int32_t territory) { X().sessionTerritory = territory; }
// The address must supply 24 bytes; they are copied here and copied out unchanged by
// MsCliGetGameServerAddress.
void UiKitSetGameServerAddress(const uint8_t address[24]) { std::memcpy(X().server, address, 24); }

void SndSetLevel(uint32_t channel, float level)
{
    Record("SndSetLevel", {std::to_string(channel), std::to_string(level)});
    // The record keeps the requested level and the state the clamped one: 1.5 is recorded as
    // 1.500000 and stored as 1. Channels from 5 up are recorded but not stored, and SndGetLevel
    // returns 0 for them.
    if (channel < 5) X().sound.levels[channel] = std::clamp(level, 0.0f, 1.0f);
}
float SndGetLevel(uint32_t channel) { return channel < 5 ? X().sound.levels[channel] : 0.0f; }
void SndSetQuality(int32_t level)
{
    Record("SndSetQuality", {std::to_string(level)});
    // Maps the level into 0 to 4: -1 gives 0, 1 to 3 stay as they are, and 4 or more gives 4.
    X().sound.quality = level <= 0 ? 0 : level > 3 ? 4 : level;
}
int32_t SndGetQuality() { return X().sound.quality; }
void SndSetHardware3d(bool on)
{
    // A bool converts to "1" or "0" in the record, not to "true" or "false".
    Record("SndSetHardware3d", {std::to_string(on)});
    X().sound.hardware3d = on;
}
bool SndGetHardware3d() { return X().sound.hardware3d; }
void SndSetEaxEnabled(bool on)
{
    Record("SndSetEaxEnabled", {std::to_string(on)});
    X().sound.eax = on;
}
bool SndGetEaxEnabled() { return X().sound.eax; }
void SndSetPlayInBackground(bool on)
{
    Record("SndSetPlayInBackground", {std::to_string(on)});
    X().sound.background = on;
}
bool SndGetPlayInBackground() { return X().sound.background; }
bool SndHasManyHardwareVoices() { return X().sound.manyVoices; }
bool SndHasEax() { return X().sound.hasEax; }
void SndResetOptions()
{
    Record("SndResetOptions", {});
    // Only the adjustable options go back to defaults; manyVoices, hasEax and plugin keep what the
    // test scripted.
    UiKitSoundState& s = X().sound;
    s.hardware3d = s.eax = s.background = false;
    s.quality = 2;
    for (float& l : s.levels) l = 0.7f;
}
uint32_t SndHasMusicPlugin() { return X().sound.plugin; }

const uint32_t* GuCliGetGuildCape(uint32_t id)
{
    // A cape exists only for id 0 and a guild status of at least 20: status 19 returns null. The
    // pointer refers to the live state, so later changes show through it.
    return id == 0 && X().guild.status >= 20 ? X().guild.cape : nullptr;
}

HGrTexture CompositeDyeTexture(uint32_t size, uint32_t variant, const uint32_t* cape, uint32_t value)
{
    // Counted and recorded before the dye check, so attempts that return null count too.
    ++X().guild.dyeCalls;
    // Only the first word of the cape goes into the record, or "none" for a null cape.
    Record("CompositeDyeTexture", {std::to_string(size), std::to_string(variant), cape != nullptr ? std::to_string(cape[0]) : "none",
                                   std::to_string(value)});
    if (!X().guild.dye) return nullptr;
    const ImgSize extent{size, size};
    return GrTextureCreate(IMG_FORMAT_ARGB_8888, &extent, 0, 0);
}

int32_t GcGetMotdGroup(int32_t* out)
{
    *out = X().sessionTerritory;
    // Returns 1 while the territory is negative, as it is by default, and 0 once it is set to 0 or
    // more. The output is written in both cases.
    return X().sessionTerritory < 0 ? 1 : 0;
}
void GcCancelRequestType(uint32_t number) { Record("GcCancelRequestType", {std::to_string(number)}); }
void MsCliGetGameServerAddress(uint8_t out[24]) { std::memcpy(out, X().server, 24); }
void MsCliResetChapters() { Record("MsCliResetChapters", {}); }

// The graphics fake's additions for the tabard's material: unpacking is
// recorded, every material is ready.
void GrTextureUnpack(HGrTexture, uint32_t flag) { Record("GrTextureUnpack", {std::to_string(flag)}); }
uint32_t GrMaterialIsReady(HGrMaterial) { return 1; }
