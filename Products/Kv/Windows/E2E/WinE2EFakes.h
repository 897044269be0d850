// WinE2EFakes: the recording fakes of the game windows' end-to-end fixture,
// standing in for the calls into areas not built yet:
//   - the models' portrait of an item (LoadUiTexture): a solid picture in
//     the colour the case chose for the geometry file id (opaque white
//     otherwise), each call recorded; for the ids a case lists as model
//     pictures, the model file's own interface picture (stream 1), read
//     by the models' image loader as the undyed portrait is;
//   - a composite item's geometry file (CompositeGetItemGeometry): the
//     case's table, each call recorded;
//   - the game view's item tooltips (GmTipItemProc and its kin): an empty
//     tooltip window whose creation records the procedure's name and the
//     tooltip data's words;
//   - the interface sounds (UiPlaySound): the file id of each, recorded
//     (the fixture has no sound output to hear them on);
//   - the account's chapter sets (MsCliGetChapterAccess, MsCliGetChapterSet):
//     the fixture enters the game without a login, so the account has no
//     access masks; a case may give the sets a login would have given, the
//     others read them from the session's masks as the map client does;
//   - the game view hosting the world, party and competition windows
//     (WinE2EGameViewProc): a full frame, opened with OpenWindow, under
//     which a case creates its Y windows by their game-view child ids; it
//     records their notifications;
//   - the world the fixture does not load (AvGetControlledAgent, AvExists,
//     AvGetPosition, MapGetRect): one controlled agent at a position the
//     case moves, and the current map's game rectangle; without them (the
//     defaults) no agent exists and no map is loaded, as without a world;
//   - further avatars a case places (AvCollect, AvGetCharColor, and
//     AvExists and AvGetPosition for them): each with a position, a colour
//     and the collection bits a filter mask must meet; the selection
//     (AvSelectGetCurrent) is empty; the flags shown in the world by slot
//     (AvFlagPlace, AvFlagRemove), recorded, as the fixture has no world
//     to stand them in.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct WinE2ETip {
    std::string proc;
    std::vector<uint32_t> words;
};

struct WinE2EAvatar {
    float position[3] = {0, 0, 0};
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t collect = 0;        // AvCollect lists it for a mask meeting these bits
};

struct WinE2EFakeState {
    std::map<uint32_t, uint32_t> portraitColours;    // geometry file id -> ARGB
    std::set<uint32_t> modelPictures;                // geometry file ids read from their model files
    std::map<uint32_t, uint32_t> compositeGeometry;  // model file id -> geometry file id
    std::vector<std::string> calls;                  // "LoadUiTexture 5001", ...
    std::vector<WinE2ETip> tips;                     // tooltip windows made, in order
    std::vector<uint32_t> sounds;                    // the file ids of the interface sounds played
    bool chaptersGiven = false;                      // the sets below stand for the login's
    uint32_t chapterAccess = 0, chapterSet = 0;
    std::vector<std::vector<uint32_t>> notifications;   // the game view's: {child id, code, argument}
    uint32_t controlledAgent = 0;                    // 0: none
    float agentPosition[3] = {0, 0, 0};              // the controlled agent's game position
    bool mapLoaded = false;
    float mapRect[4] = {0, 0, 0, 0};                 // the current map's game rectangle
    std::map<uint32_t, WinE2EAvatar> avatars;        // the avatars beside the controlled agent
    std::map<uint32_t, std::vector<float>> worldFlags;   // slot -> {x, y, plane}
};

WinE2EFakeState& WinE2EFakes();
void WinE2EFakesReset();

// The game-view stand-in's procedure.
#include "Engine/Controls/Fr.h"
uint32_t WinE2EGameViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
