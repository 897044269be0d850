// The creation tests' recording fakes of the game-state client, the sound,
// the composite data and the engine calls the creation frame, its context
// and its doll make, and a pre-game stand-in that records the messages the
// creation frame sends it. Test doubles only. Items' model blocks are the
// character tests' fakes (CharFakes().itemModels: model file item + 1000).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Controls/Fr.h"

struct CreateRequest {
    uint32_t message;              // 88, 125 or 132
    uint32_t a, b;                 // 88 {chapter, profession}, 125 {slot kind, colour}, 132 {appearance, 0}
    std::u16string name;           // 132
    bool operator==(const CreateRequest&) const = default;
};

struct CreateFakeState {
    std::vector<CreateRequest> requests;
    std::vector<std::pair<uint32_t, uint32_t>> music;     // SndSetMusicParams
    std::vector<uint32_t> decodeOptions;                  // TextSetDecodeOption
    std::map<uint32_t, uint32_t> compositeCounts;         // key kind << 16 | race << 8 | profession
    uint32_t inventory = 0;                               // own inventory key (0: none)
    std::map<uint32_t, uint32_t> equipped;                // slot kind -> item
    std::map<uint32_t, uint32_t> itemSlots;               // item -> equipment slot
    std::set<uint32_t> knownItems;
    bool archive = false;                                 // ArchiveGetDefaultNative answers one
    std::set<uint32_t> presentFiles;                      // FileOpenId opens these
    std::vector<uint32_t> opened;                         // FileOpenId calls
    std::map<HFile, uint32_t> openFiles;                  // handles FileOpenId gave, by file id
    std::set<uint32_t> loadingFiles;                      // present but not complete (FileIsAvailable false)
    std::vector<uint32_t> throttle;                       // GrTextureSetThrottle
    uint32_t playerAgent = 0;
    uint32_t controlledAgent = 0;                         // CharCliGetControlledAgentId
    uint32_t compositeUpdates = 0;
    uint32_t compositeReleases = 0;                       // CompositeReset
    float modelSeconds = 0;                               // ModelUpdateTime
    std::vector<uint32_t> pregameMessages;                // message ids sent to the pre-game stand-in
    std::vector<uint32_t> appearances;                    // 68
    std::vector<std::pair<uint32_t, uint32_t>> items;     // 69 {item, kind}
    std::vector<uint32_t> cameras;                        // 75
    int32_t newSlot = 0;                                  // answer of 71
    std::map<uint32_t, uint32_t> itemClasses;             // ItCliGetItemClass
    uint32_t resetCount = 0;                              // GrDeviceGetResetCount
    std::vector<std::pair<HFrame, uint32_t>> dollWords;   // GmDollProc 65 {doll, word}
    std::vector<std::pair<HFrame, int32_t>> colorSelects; // GmCtlColorPickProc 65 {picker, index}
    std::vector<std::pair<HFrame, uint32_t>> iconItems;   // GmCtlItemImageProc 69 {icon, item}
};
CreateFakeState& CreateFakes();
void CreateFakesReset();
// Sets the count of composite list kind for (race, profession).
void CreateSetCompositeCount(uint32_t kind, uint32_t race, uint32_t profession, uint32_t count);
// The pre-game stand-in's procedure.
uint32_t CreatePregameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A path that exists (the present files open it).
std::string CreatePresentFilePath();
