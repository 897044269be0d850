// CharKit: recording fakes of the game-state queries and requests the
// character windows make (the character client's totals, titles, counter
// record and attributes; the map client's feat boards and flags; the agent
// table's professions and activity), of the doll of the game view, and a
// fixture with a parent that records its children's notifications. Linked
// before the libraries, beside the UI and windows' test kits.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/MsCliFeat.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

struct CharKitState {
    std::vector<std::string> calls;                  // requests and doll messages, as text
    std::map<uint32_t, uint32_t> totals;             // CharCliGetCharTotal
    uint32_t factionMax[4] = {};                     // CharCliGetFactionValue1-4
    uint32_t ownPlayer = 4;                          // MsCliGetOwnPlayerNumber
    uint32_t appearance = 0;                         // the own player's appearance word
    std::u16string playerName = u"Rowan Vale";       // CharCliGetPlayerName (as string 8 {7: name})
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> professions;   // AvGetCharProfessions
    std::optional<ChCliCharInfo> info;               // CharCliGetCharInfo
    std::map<uint32_t, ChCliTitle> titles;           // CharCliGetTitle, CharCliNextTitle (points not 0)
    std::vector<ChCliTitleTrack> tracks;             // CharCliGetTitleTrack
    uint32_t shownTitle = 0;                         // CharCliGetPlayerTitle(own player)
    // Attributes by agent, in the client's order; free points by agent.
    std::map<uint32_t, std::vector<ChCliAttribRecord>> attributes;
    std::map<uint32_t, int32_t> points;
    bool flag0 = false;                              // MsCliIsFlag0
    // Feat boards: {board, category} -> entries; the requests are recorded.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::unique_ptr<MsCliFeatEntry>>> feats;
    std::map<uint32_t, bool> active;                 // AgIsActive
    std::map<uint32_t, std::u16string> agentNames;   // CharCliGetAgentName
};
CharKitState& CharKit();
void CharKitReset();
std::vector<std::string> CharKitCalls(const std::string& prefix);

// A title entry of words 0-7 with the progress and tip texts as server words.
ChCliTitle CharKitTitle(std::vector<uint32_t> words, uint32_t progressText = 9000, uint32_t tipText = 9001);
// A track's name as the client stores it: the encoded words of string id.
ChCliTitleTrack CharKitTrack(uint32_t flags, uint32_t rank, uint32_t nameId);
// Adds a feat entry (the names kept by the entry).
void CharKitFeat(uint32_t board, uint32_t category, uint32_t details, uint32_t score, const std::u16string& name,
                 const std::vector<std::u16string>& members);

class CharTest : public UiKitTest {
public:
    // An encoded text decoded as the kit's decoder does.
    static std::u16string Decoded(const uint16_t* text);

protected:
    void SetUp() override;
    void TearDown() override;
    // A frame under the recording parent, placed at 300 x 200.
    HFrame Make(FrProc proc, uint32_t style, uintptr_t param, int32_t id = 1, float w = 300, float h = 200);
    static uint32_t SendFrame(HFrame frame, uint32_t message, const void* arg, void* out = nullptr);
    // A left press on a frame.
    static void Press(HFrame frame);
    // The decoded text of a text control ("T<id>{params}"), empty without one.
    static std::u16string TextOf(HFrame text);
    // The pointer rests on a frame's centre until its tooltip shows: the tip
    // frame (0 when none showed); Leave() moves the pointer away again.
    HFrame TipOver(HFrame frame);
    // The decoded text of a tip frame's marked-up text.
    static std::u16string TipText(HFrame tip);

    void Leave();

    HFrame parent = 0;
};
