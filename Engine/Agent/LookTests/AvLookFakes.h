// The look tests' recording fakes: the sound system (each started sound is
// one line in g_look.calls and a fake sound whose playing state and level
// the test sets), the model's event sound lists, the player composites, the
// downloads and the model calls of the mannequins. Reset with
// AvLookFakesReset.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Agent/Tests/AvFakes.h"
#include "Engine/Sound/Snd.h"

struct AvLookSound : CRefCounted {
    std::string name;       // the file id, or the model's sound name
    uint32_t flags = 0;
    bool playing = true;
    float level = 0;
    uint32_t stops = 0;
    uint32_t moves = 0;
};

struct AvLookFakes {
    std::vector<std::string> calls;
    std::vector<AvLookSound*> sounds;                          // every sound made, in order (not owned)
    std::map<uint32_t, std::vector<std::u16string>> modelSounds;   // ModelGetEventSounds by key
    int32_t quality = 2;                                       // SndGetQuality
    std::map<uint32_t, uint32_t> values;                       // SndSetValue / SndGetValue
    SndCallbackProc callback = nullptr;                        // SndRegisterCallback
    uint32_t callbackKey = 0;
    uint32_t openComposites = 0;
    std::map<uint32_t, uint32_t> slotFlags;                    // CompositeGetSlotClassFlags by slot
    uint32_t modelFlags = 0;                                   // ModelGetFlags of every model
    uint32_t surface = 0;                                      // MapGetSurfaceType
    std::vector<const void*> updated;                          // ModelUpdateAnimation's models, with a draw list
    std::vector<uint32_t> updateFlags;                         // and the update flags of each
    // The body: the scale the composites report, the character module's
    // composite value and its five item words A and B, the flag
    // preferences, the model files ModelCreate can draw (others make no
    // model) and the attach key of the models it makes.
    float compositeScale = 1.0f;
    uint32_t agentValue = 0;
    uint32_t valueA[5] = {}, valueB[5] = {};
    std::map<uint32_t, uint32_t> prefs;
    std::map<uint32_t, bool> modelFiles;                       // file id -> renderable
    // Sequences the models made from a file get (sorted by id).
    std::map<uint32_t, std::vector<AvFakeModel::Sequence>> fileSequences;
    uint32_t attachKey = 0;
    // The composite the avatar's body, morph and portrait were made as (in
    // order: each a line "npc agent name", "player appearance").
    std::vector<const void*> composites;                       // composite objects, in creation order
};
extern AvLookFakes g_look;

void AvLookFakesReset();
std::vector<std::string> AvLookCallsOf(const std::string& prefix);
// The fake sound of a handle.
AvLookSound* AvLookSoundOf(HSound sound);
// The creation index of a composite handle (-1: not one of ours).
int AvLookCompositeIndex(HHandle composite);
