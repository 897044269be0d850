// Recording fakes of the login and pre-game frames' neighbours, linked
// before the libraries (with the UI kit and the model fake): the character
// model and the summary store, the model layer's view and composite calls,
// the engine calls the graphics fake lacks (post-processing, unprojection,
// flush), the sound listener, the locale, the message-of-the-day state and
// the screens the two frames host (each an empty frame recording its
// creation and control messages). Calls join GrFake's call list (GrFakeCallsOf).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"

struct UiChModel {
    uint32_t id = 0;
    int32_t refs = 0;
    uint32_t appearance = 0;
    bool hasAppearance = false;
    std::vector<std::vector<uint32_t>> items;   // {item, colour, third}
    uint32_t dressSet = 0;
    uint32_t dressColour = 0;
    float range[2] = {0, 0};
    float height = 0;
    Vec3 position{0, 0, 0};
    Vec3 forward{0, 0, 0};
    std::vector<Vec3> linkPoints;               // answered for link 39456
    bool destroyed = false;
};

// A summary the fake store knows (by the list entry's name).
struct ScreenSummary {
    uint32_t appearance = 0;
    uint32_t profession = 0;
    std::vector<std::vector<uint32_t>> items;   // {composite, second, third}
    uint32_t costume = 0;
    uint32_t value = 0;
};

struct ScreenFakeState {
    std::vector<UiChModel*> models;              // every model made (kept until reset)
    std::map<std::u16string, ScreenSummary> summaries;
    std::map<uint32_t, uint32_t> compositeKinds;            // unknown: kind 20
    std::map<uint32_t, std::vector<uint32_t>> compositeFiles;
    std::vector<Vec3> stagePoints;               // link points of key 36543
    std::vector<Vec3> stageDirections;
    Vec3 nearPoint{0, 0, 0};                     // GrTransUnproject's answer
    int32_t countryGroup = -1;                   // OsGetUserCountryGroup
    uint32_t userLanguage = 0;                   // OsGetUserLanguage
    int32_t motdState = -1;                      // GcGetMotdState
    int32_t selectionChosen = -1;                // the selection's answer to message 64
    // Creations of the hosted screens: {procedure name, child id, parameter}.
    struct Created {
        std::string proc;
        int32_t childId;
        uintptr_t param;
        HFrame frame;
    };
    std::vector<Created> created;
    // Control messages the hosted screens got: {procedure name, message, argument}.
    struct Sent {
        std::string proc;
        uint32_t message;
        uintptr_t arg;
    };
    std::vector<Sent> sent;
    // What ScreenParentProc heard: notifications of code 6 and above
    // {code, argument}, and UI broadcasts it was registered for.
    std::vector<std::pair<uint32_t, uintptr_t>> notes;
    std::vector<uint32_t> heard;
};
ScreenFakeState& ScreenFakes();
void ScreenFakesReset();
// A new character model as the selection hands one over (reference count 0).
UiChModel* ScreenFakeModel();
// The parent a test creates the screen under (standing for the Game frame
// or the pre-game frame): records into notes and heard.
uint32_t ScreenParentProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The creations of one hosted procedure.
std::vector<ScreenFakeState::Created> ScreenCreated(const std::string& proc);
