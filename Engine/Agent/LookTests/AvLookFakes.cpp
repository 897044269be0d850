/*
 * Replaces the sound, map, model, composite, download, character-value and preference functions
 * with fakes that do no real work. They share g_look: a test stores the answers it wants there,
 * runs the code under test, then reads back counters and the text lines in g_look.calls. Sounds
 * and composites are counted objects behind real handles, and AvLookSoundOf and
 * AvLookCompositeIndex lead from a handle back to its object. State lasts until AvLookFakesReset,
 * so each test needs a reset first. Tests compare whole lines, so a changed word, field order or
 * number format breaks them.
 */
#include "Engine/Agent/LookTests/AvLookFakes.h"

#include <cstdio>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Map/MapSurface.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Agent/AnimTests/AvAnimFakes.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Content/DnApi.h"

AvLookFakes g_look;

namespace {

// Six significant digits without trailing zeros: 100.0f becomes "100" and 2.5f "2.5", the same
// form as the %g in the sound tests' expected lines.
std::string LookF(float v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", static_cast<double>(v));
    return b;
}

// A reference that decodes to a nonzero file id is named by that id in decimal; one that decodes
// to 0 is taken as text. Each char16_t is cut to one char, so only ASCII names come through
// unchanged.
std::string NameOf(const char16_t* name)
{
    uint32_t stream = 0;
    const uint32_t id = FileIdDecode(name, &stream);
    if (id != 0) return std::to_string(id);
    std::string out;
    for (const char16_t* p = name; *p; ++p) out += static_cast<char>(*p);
    return out;
}

// The object behind every fake composite handle. Its destructor runs when the last reference goes,
// which is how a test sees through openComposites that everything was released.
struct AvLookComposite : CRefCounted {
    ~AvLookComposite() override
    {
        --g_look.openComposites;
        // The slot is cleared, not erased: after the first of two composites dies, the second
        // still has index 1. Clearing also keeps a later object at the same address from matching
        // the dead one's slot.
        for (const void*& c : g_look.composites)
            if (c == this) c = nullptr;
    }
};

// A new composite whose model is the animation fixture's next model (a new
// reference) when it has one, else a new fake model.
HHandle NewComposite(HModel* model, float* scale)
{
    ++g_look.openComposites;
    // nextModel stays set here, so composites created in a row share that one model until it is
    // changed.
    if (model) *model = g_anim.nextModel ? HandleDuplicate(g_anim.nextModel) : AvFakeModelCreate();
    if (scale) *scale = g_look.compositeScale;
    auto* object = new AvLookComposite;
    // A bare address that holds no reference; a counted one would keep the composite alive and
    // openComposites would never drop.
    g_look.composites.push_back(object);
    return HandleCreate(object, u"HCompositePlayer", 0, nullptr, nullptr);
}

} // namespace

int AvLookCompositeIndex(HHandle composite)
{
    if (composite == nullptr) return -1;
    const CRefCounted* object = HandleGet(composite, 0);
    for (size_t i = 0; i < g_look.composites.size(); ++i)
        if (g_look.composites[i] == object) return static_cast<int>(i);
    return -1;
}

// Call it while no fake composite is open: a destructor running afterwards would decrement the
// unsigned openComposites from 0 and wrap it.
void AvLookFakesReset()
{
    g_look = AvLookFakes{};
}

std::vector<std::string> AvLookCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    // Matches at position 0 only, but not at word ends: "CompositeSetEmblem" also returns the
    // "CompositeSetEmblemRecord" lines unless the prefix ends in a space.
    for (const std::string& c : g_look.calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

AvLookSound* AvLookSoundOf(HSound sound)
{
    return HandleGetAs<AvLookSound>(sound, 0);
}

// ---- sound ----

HSound SndPlay3d(const char16_t* reference, uint32_t flags, const Vec3* position, float range)
{
    auto* s = new AvLookSound;
    s->name = NameOf(reference);
    s->flags = flags;
    // The list keeps the pointer without a reference, so read an entry only while some handle
    // still holds the sound.
    g_look.sounds.push_back(s);
    // File 78986 with flags 1 and range 0 at (100, 200, 300) gives "SndPlay3d 78986 1 0 100 200
    // 300".
    g_look.calls.push_back("SndPlay3d " + s->name + " " + std::to_string(flags) + " " + LookF(range) + " " +
                           LookF(position->x) + " " + LookF(position->y) + " " + LookF(position->z));
    return HandleCreate(s, u"HSound", 0, nullptr, nullptr);
}

bool SndIsPlaying(HSound sound)
{
    return AvLookSoundOf(sound)->playing;
}

// Only the number of moves is kept, not the position. A stopped sound still counts the move but
// returns false.
bool SndSetPosition(HSound sound, const Vec3*)
{
    ++AvLookSoundOf(sound)->moves;
    return AvLookSoundOf(sound)->playing;
}

void SndStop(HSound sound, uint32_t fadeMs)
{
    ++AvLookSoundOf(sound)->stops;
    AvLookSoundOf(sound)->playing = false;
    g_look.calls.push_back("SndStop " + AvLookSoundOf(sound)->name + " " + std::to_string(fadeMs));
}

// The line omits the sound, so only its place after a "SndPlay3d" line ties the value to that
// sound.
void SndSetScriptValue(HSound sound, uint32_t key, uint32_t value)
{
    char b[64];
    std::snprintf(b, sizeof b, "SndSetScriptValue %#x %u", key, value);
    (void)sound;
    g_look.calls.push_back(b);
}

float SndGetSoundLevel(HSound sound)
{
    return AvLookSoundOf(sound)->level;
}

int32_t SndGetQuality()
{
    return g_look.quality;
}

// Adds no line to g_look.calls; only the last value per key can be checked.
void SndSetValue(uint32_t key, uint32_t value)
{
    g_look.values[key] = value;
}

uint32_t SndGetValue(uint32_t key)
{
    // find rather than operator[], so reading an unset key gives 0 without creating an entry.
    const auto it = g_look.values.find(key);
    return it == g_look.values.end() ? 0 : it->second;
}

void SndSetMusicParams(uint32_t a, uint32_t b)
{
    g_look.calls.push_back("SndSetMusicParams " + std::to_string(a) + " " + std::to_string(b));
}

// There is a single slot, so a second registration replaces the first. Tests fire the callback by
// calling g_look.callback themselves.
void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t)
{
    g_look.callback = proc;
    g_look.callbackKey = key;
}

void SndUnregisterCallback(uint32_t key)
{
    // Another key leaves the callback in place, yet the call is logged either way.
    if (key == g_look.callbackKey) g_look.callback = nullptr;
    g_look.calls.push_back("SndUnregisterCallback " + std::to_string(key));
}

// ---- map and footprints ----

uint32_t MapGetSurfaceType(float, float, uint32_t)
{
    return g_look.surface;
}

void FootprintAdd(float x, float y, uint32_t plane, const Vec3& foot, const FootprintInfo& info)
{
    g_look.calls.push_back("FootprintAdd " + LookF(x) + " " + LookF(y) + " " + std::to_string(plane) + " " +
                           LookF(foot.x) + " " + LookF(foot.y) + " " + LookF(info.scale) + " " +
                           std::to_string(info.foot));
}

// ---- models ----

void ModelGetEventSounds(HModel, uint32_t key, TArray<const char16_t*>* names)
{
    const auto it = g_look.modelSounds.find(key);
    if (it == g_look.modelSounds.end()) return;
    // Appends pointers into the strings of g_look.modelSounds, so they last only until the test
    // changes that entry.
    for (const std::u16string& n : it->second) names->Add(n.c_str());
}

HCompositePlayer CompositePlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance, const float* position,
                                       HModel* model, float* scale)
{
    // The appearance is written in decimal, so 0x1234 shows as 4660; the height position[2] is
    // left out.
    g_look.calls.push_back("CompositePlayerCreate " + std::to_string(flags) + " " + std::to_string(resolution) + " " +
                           std::to_string(appearance) + " " + LookF(position[0]) + " " + LookF(position[1]));
    return NewComposite(model, scale);
}

HComposite CompositeCreateNpc(uint32_t agent, uint32_t nameId, const float* position, HModel* model, float* scale)
{
    g_look.calls.push_back("CompositeCreateNpc " + std::to_string(agent) + " " + std::to_string(nameId) + " " +
                           LookF(position[0]) + " " + LookF(position[1]));
    return NewComposite(model, scale);
}

// Makes a fresh model on each call, unrelated to the one NewComposite handed out.
HModel CompositeGetModel(HHandle composite)
{
    g_look.calls.push_back("CompositeGetModel " + std::to_string(AvLookCompositeIndex(composite)));
    return AvFakeModelCreate();
}

void CompositeRemoveEmblem(HHandle composite)
{
    g_look.calls.push_back("CompositeRemoveEmblem " + std::to_string(AvLookCompositeIndex(composite)));
}

void CompositeSetEmblem(HHandle composite, uint32_t colour)
{
    g_look.calls.push_back("CompositeSetEmblem " + std::to_string(AvLookCompositeIndex(composite)) + " " +
                           std::to_string(colour));
}

// Reads and logs just the first word of cape.
void CompositeSetEmblemRecord(HHandle composite, const uint32_t* cape, uint32_t colour)
{
    g_look.calls.push_back("CompositeSetEmblemRecord " + std::to_string(AvLookCompositeIndex(composite)) + " " +
                           std::to_string(cape[0]) + " " + std::to_string(colour));
}

void CompositeSetLocalPlayer(HCompositePlayer composite)
{
    g_look.calls.push_back("CompositeSetLocalPlayer " + std::to_string(AvLookCompositeIndex(composite)));
}

uint32_t CompositeSetAppearance(HCompositePlayer, uint32_t, float*)
{
    g_look.calls.push_back("CompositeSetAppearance");
    return 0;
}

void CompositeRemoveAllItems(HCompositePlayer)
{
    g_look.calls.push_back("CompositeRemoveAllItems");
}

void CompositeSetItem(HCompositePlayer, uint32_t id, uint32_t colour, uint32_t dye)
{
    g_look.calls.push_back("CompositeSetItem " + std::to_string(id) + " " + std::to_string(colour) + " " +
                           std::to_string(dye));
}

uint32_t PrefGetFlag(uint32_t index)
{
    const auto it = g_look.prefs.find(index);
    return it == g_look.prefs.end() ? 0 : it->second;
}

uint32_t CharCliGetAgentValue(uint32_t) { return g_look.agentValue; }
// The agent is ignored, so all agents share the same words; an index of 5 or more reads as 0
// instead of running past the array.
uint32_t CharCliGetAgentValueA(uint32_t, uint32_t k) { return k < 5 ? g_look.valueA[k] : 0; }
uint32_t CharCliGetAgentValueB(uint32_t, uint32_t k) { return k < 5 ? g_look.valueB[k] : 0; }

HModel ModelCreate(const char16_t* name, const float*, uint32_t, const HGrTexture*)
{
    const std::string file = NameOf(name);
    // Logged before the lookup, so a failed creation leaves a line too.
    g_look.calls.push_back("ModelCreate " + file);
    // std::stoul throws on a name that does not start with a number, so callers must pass a file
    // reference or digits.
    const auto it = g_look.modelFiles.find(static_cast<uint32_t>(std::stoul(file)));
    // A file missing from modelFiles yields no model, while one listed as false yields a model
    // that is not renderable.
    if (it == g_look.modelFiles.end()) return nullptr;
    HModel m = AvFakeModelCreate();
    AvFakeModelOf(m)->renderable = it->second;
    const auto seqs = g_look.fileSequences.find(it->first);
    if (seqs != g_look.fileSequences.end()) AvFakeModelOf(m)->sequences = seqs->second;
    return m;
}

uint32_t ModelIsRenderable(HModel model)
{
    return AvFakeModelOf(model)->renderable ? 1 : 0;
}

uint32_t ModelGetAttachKey(HModel)
{
    return g_look.attachKey;
}

void ModelLinkModels(HModel, uint32_t key, HModel, uint32_t options)
{
    g_look.calls.push_back("ModelLinkModels " + std::to_string(key) + " " + std::to_string(options));
}

void CompositeCollectItemFiles(uint32_t count, const uint32_t* ids, std::vector<uint32_t>* files)
{
    // Ten times the item id keeps files distinct from items in the log: items 11 and 12 become
    // files 110 and 120.
    for (uint32_t i = 0; i < count; ++i) files->push_back(ids[i] * 10);
}

// Even a count of 0 writes a line with just the flags, so finding no such line proves the function
// was not called.
void DnRequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags)
{
    std::string line = "DnRequestFiles " + std::to_string(flags);
    for (uint32_t i = 0; i < count; ++i) line += " " + std::to_string(ids[i]);
    g_look.calls.push_back(line);
}

void ModelSetPositionForward(HModel, const Vec3& p, const Vec3& f)
{
    g_look.calls.push_back("ModelSetPositionForward " + LookF(p.x) + " " + LookF(p.y) + " " + LookF(f.x) + " " +
                           LookF(f.y));
}

uint32_t ModelSetSequenceById(HModel, uint32_t id, uint32_t flags)
{
    char b[64];
    std::snprintf(b, sizeof b, "ModelSetSequenceById %#x %u", id, flags);
    g_look.calls.push_back(b);
    return 0;
}

uint32_t CompositeGetSlotClassFlags(HHandle, uint32_t slot)
{
    const auto it = g_look.slotFlags.find(slot);
    return it == g_look.slotFlags.end() ? 0 : it->second;
}

void CompositeSetPart(HCompositePlayer, uint32_t slot, uint32_t item, uint32_t dye)
{
    g_look.calls.push_back("CompositeSetPart " + std::to_string(slot) + " " + std::to_string(item) + " " +
                           std::to_string(dye));
}

uint32_t CompositeGetSlotItem(HHandle, uint32_t)
{
    return 0;
}

// Returns null for every slot, so callers take their path without a slot model; the line still
// shows which slot was asked for.
HModel CompositeGetSlotModel(HHandle, uint32_t slot)
{
    g_look.calls.push_back("CompositeGetSlotModel " + std::to_string(slot));
    return nullptr;
}

float ModelGetScale(HModel model)
{
    return AvFakeModelOf(model)->scale;
}

uint32_t ModelGetFlags(HModel)
{
    return g_look.modelFlags;
}

uint32_t ModelUpdateAnimation(HModel model, Array* drawList, float, uint32_t flags)
{
    // Calls without a draw list leave no trace. Both vectors grow together, so one index gives a
    // model and its flags.
    if (drawList) {
        g_look.updated.push_back(AvFakeModelOf(model));
        g_look.updateFlags.push_back(flags);
    }
    return 0;
}
