// The queue tests' recording fakes: the model files the effects load and
// build (which are still loading, their link keys, data flags and the time
// their emitters still run), the links made, and the sound, ghost,
// projectile and streak calls. Each call is one line in g_queue.calls.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Model/Model.h"

struct AvQueueFile {
    uint32_t attachKey = 0;
    uint32_t flags = 0;        // ModelGetFlags
    uint32_t fileFlags = 0;    // ModelGetSkeletonFlags of its instances
    float finish = 0;          // ModelFinishEffects
};

struct AvQueueFakes {
    std::vector<std::string> calls;
    std::set<uint32_t> loading;                 // file ids ModelPreload answers 0 for
    std::map<uint32_t, AvQueueFile> files;      // by file id
    float fileScale = 1.0f;                     // ModelGetFileScale of every model
    uint32_t openModels = 0;                    // made by ModelCreate, not yet destroyed
    bool region56 = false;
};
extern AvQueueFakes g_queue;

void AvQueueFakesReset();
std::vector<std::string> AvQueueCallsOf(const std::string& prefix);
// The file id of a model made by ModelCreate (0 for another).
uint32_t AvQueueFileOf(HModel model);
